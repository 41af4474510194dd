# A deliverable placed in the product folder; sub is a folder inside it ("" for the top).
# Every such target is built before the installer's package is (the package holds the whole folder); a
# custom target that puts files there registers with set_property(GLOBAL APPEND PROPERTY KS_PRODUCT_TARGETS).
function(ks_product_target target sub)
  set_property(GLOBAL APPEND PROPERTY KS_PRODUCT_TARGETS ${target})
  set(dir ${KS_PRODUCT_DIR})
  set(rpath "$ORIGIN")
  if(sub)
    set(dir ${KS_PRODUCT_DIR}/${sub})
    set(rpath "$ORIGIN/..")
  endif()
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${dir}
    LIBRARY_OUTPUT_DIRECTORY ${dir}
    INSTALL_RPATH "${rpath}")
endfunction()

# Every *.cpp directly in <dir> becomes one GoogleTest program linked with the given libraries and the
# shared test support of tests/support/: KSTestSupport always, its engine part KSTestSupportEngine when
# the libraries name KSEngineInternals (the engine's objects, every layer's headers). Sources in
# <dir>/support/ are a further library that the tests of that folder share. KS_SANITIZED is 1 in a
# sanitizer build, where the heaviest tables check a sample.
function(ks_add_tests dir)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*.cpp)
  get_filename_component(folder ${dir} DIRECTORY)
  get_filename_component(folder ${folder} NAME)
  set(shared KSTestSupport)
  if(dir STREQUAL "${PROJECT_SOURCE_DIR}/tests")
    set(folder product)
    set(support "")  # tests/support/ is the shared library itself
  else()
    file(GLOB support CONFIGURE_DEPENDS ${dir}/support/*.cpp)
  endif()
  if("KSEngineInternals" IN_LIST ARGN)
    set(shared KSTestSupportEngine KSTestSupport)
  endif()
  set(supportlib "")
  if(support)
    set(supportlib ${folder}TestSupport)
    add_library(${supportlib} STATIC ${support})
    target_compile_options(${supportlib} PRIVATE ${KS_TEST_COMPILE_OPTIONS})
    target_link_libraries(${supportlib} PUBLIC ${shared} ${ARGN} GTest::gtest)
    target_include_directories(${supportlib} PUBLIC ${dir}/support)
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${supportlib} ${shared} ${ARGN} GTest::gtest GTest::gtest_main)
    target_compile_options(${target} PRIVATE ${KS_TEST_COMPILE_OPTIONS})
    target_compile_definitions(${target} PRIVATE
      KS_TEST_DATA="${dir}/data"
      KS_PRODUCT_DIR="${KS_PRODUCT_DIR}"
      KS_BIN_DIR="${KS_BIN_DIR}"
      KS_SANITIZED=${KS_SANITIZED})
    set_target_properties(${target} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${KS_BIN_DIR}
      INSTALL_RPATH "${KS_PRODUCT_DIR};${KS_BIN_DIR}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()

# Objects that the solo engine is linked from: a section for each function and datum, so that its link drops
# what its entry never reaches (the shared engine keeps everything it exports). Not under the sanitizers,
# whose solo engine is linked without that.
function(ks_solo_sections target)
  if(NOT (KS_SANITIZE OR KS_FUZZ))
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  endif()
endfunction()
