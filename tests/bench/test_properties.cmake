# These tests run the benchmark programs: build them first.
if(QUARN_BENCH)
  add_dependencies(${target} quarn_benchmarks)
  target_compile_definitions(${target} PRIVATE QN_TEST_BENCH_DIR="${CMAKE_BINARY_DIR}/bench")
endif()
