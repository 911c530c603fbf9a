# The checksum is compared with zlib's.
target_link_libraries(${target} PRIVATE z)
