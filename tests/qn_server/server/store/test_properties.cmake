# The store's units are tested without a server. The file-id tests drive
# the id unit directly (nothing on the wire moves an id yet), which moves
# files through the moves unit; path creation is tested on its own as well.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/qn_server/server/store/file_ids.cc
  ${CMAKE_SOURCE_DIR}/qn_server/server/store/make_dir.cc ${CMAKE_SOURCE_DIR}/qn_server/server/store/item_moves.cc)
target_include_directories(${target} PRIVATE ${QN_SERVER_INCLUDES} ${CMAKE_SOURCE_DIR}/qn_server/common)
