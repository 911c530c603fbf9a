# The request layer's units are tested in-process as well as through the
# program.
target_link_libraries(${target} PRIVATE vantik_units)
