# Unity builds of test programs.
#
# Every source of a test program pays for the GoogleTest header and the
# project's own headers again, and g++ instantiates the templates they use
# in each of them; a test source's own code is often the smaller part. The
# test programs named below compile their sources in batches: one generated
# file includes up to KORVANT_UNITY_BATCH of them and is compiled instead.
#
# The generated files (<build folder of the module>/<program>.unity/) include
# the sources by paths relative to themselves. CMake's own unity builds use
# absolute paths, which would make the compiler cache miss for a clone of the
# same commit in another folder; with relative paths both clones write the
# same files and hit the cache.
#
# A program joins by its name in KORVANT_UNITY_TESTS. Sources of one batch
# share one translation unit: two helpers of the same name in anonymous
# namespaces (or two static ones) clash. A source that clashes with another
# of its program goes into KORVANT_UNITY_ALONE_<program> (file names) and is
# compiled on its own. -DKORVANT_UNITY=OFF turns the batching off, e.g. to
# find such a clash.

option(KORVANT_UNITY "Compile the test programs in KORVANT_UNITY_TESTS in batches" ON)
set(KORVANT_UNITY_BATCH 10 CACHE STRING "Sources of a test program per unity batch")

set(KORVANT_UNITY_TESTS
  KorvantWin32Tests KorvantComTests mfc_tests mfc_dialog_tests mfc_treectrl_tests
  korvant_standins_test wtk_tests simdata_tests animation_datapath_tests
  animation_component_tests animation_scenesupport_tests animation_shellobjects_tests
  animation_proppage_tests animation_scene_tests animation_scripting_tests
  animation_import_tests modelfiles_tests modelfiles_scene_tests animation_dialogs_tests
  kesrana_tests boardsim_tests tessal_system_tests tessal_flash_tests
  tessal_flash_updater_tests tessal_system_galdir_tests tessal_structures_tests
  tessal_hostprotocol_tests tessal_multiprocessing_tests tessal_core_tests
  tessal_core_galdir_tests serial_tests tessal_mcom_fifo_tests zuesquin_tests
  hilio_tests zutolmar_tests zualvor_startup_tests zualvor_startup_updater_tests
  hilcan_update_tests galdir_update_tests zucendra_board_tests zucendra_lib_tests
  zucendra_can_tests zucendra_serial_tests zucendra_flrec_tests tmrbremic_tests
  zubremic_board_tests bremiccan_tests sarnic_core_test sarnic_sim_board_test
  sarnic_capture_test canmessage_tests brasque_tests quillfen_resources_test
  filetypes_mat_tests filetypes_csv_tests netlex_tests multiprocessor_network_tests)

# Sources that clash with another of their program, compiled on their own.
set(KORVANT_UNITY_ALONE_wtk_tests texture_test.cpp)
set(KORVANT_UNITY_ALONE_animation_datapath_tests
    ZuCSimulationDataControler_test.cpp
    dataconfig_test.cpp
    playback_e2e_test.cpp
    panels_test.cpp
    customize_sheet_test.cpp)
set(KORVANT_UNITY_ALONE_tessal_system_tests
    candorvel_test.cpp
    candorvel_can_test.cpp
    candorvel_data_test.cpp
    hilboard_test.cpp)
set(KORVANT_UNITY_ALONE_tessal_flash_tests
    zuflash_test.cpp
    zuflash_service_test.cpp
    zunvdata_test.cpp
    zuflrec_test.cpp)
set(KORVANT_UNITY_ALONE_tessal_structures_tests elog_test.cpp)
set(KORVANT_UNITY_ALONE_tessal_hostprotocol_tests
    hostsvc_test.cpp
    hostsvc_capture_test.cpp
    hostsvc_trigger_test.cpp)
set(KORVANT_UNITY_ALONE_zutolmar_tests zutolmar_engine_test.cpp)
set(KORVANT_UNITY_ALONE_galdir_update_tests zugaldir_test.cpp)
set(KORVANT_UNITY_ALONE_zucendra_can_tests
    can_vexa_flash_test.cpp
    can_vexa_boot_test.cpp
    cendracan_test.cpp
    can_vexa_channel_test.cpp
    can_vexa_msg_test.cpp
    can_vexa_transfer_test.cpp)
set(KORVANT_UNITY_ALONE_zucendra_serial_tests zuser_cendra_test.cpp)
set(KORVANT_UNITY_ALONE_zubremic_board_tests
    zubremic_init_test.cpp
    bremic_devices_test.cpp
    zubremic_can_test.cpp
    zubremic_can_msg_test.cpp)
set(KORVANT_UNITY_ALONE_sarnic_core_test vcm_table_test.cpp)
set(KORVANT_UNITY_ALONE_canmessage_tests QuorvCPropertySheet.cpp)
set(KORVANT_UNITY_ALONE_brasque_tests QuorvCPropertySheet.cpp)

# korvant_unity_sources(<program> <sources variable>)
# Replaces the batched sources in the variable by the generated files.
function(korvant_unity_sources name sources_var)
  if(NOT KORVANT_UNITY OR NOT name IN_LIST KORVANT_UNITY_TESTS)
    return()
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.unity)
  set(kept "")
  set(batched "")
  foreach(source IN LISTS ${sources_var})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(file ${source} NAME)
    get_source_file_property(generated ${path} GENERATED)
    if(NOT path MATCHES "\\.(cpp|cc|cxx)$" OR generated OR file IN_LIST KORVANT_UNITY_ALONE_${name})
      list(APPEND kept ${source})
    else()
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES batched)
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  # Batches of even size: 12 sources with a batch of 10 give two of 6.
  math(EXPR batches "(${count} + ${KORVANT_UNITY_BATCH} - 1) / ${KORVANT_UNITY_BATCH}")
  math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  list(GET batched -1 last)
  set(index 0)
  set(content "")
  set(in_batch 0)
  set(unity_files "")
  foreach(path IN LISTS batched)
    file(RELATIVE_PATH relative ${folder} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL size OR path STREQUAL last)
      set(unity ${folder}/unity_${index}.cpp)
      set(text "// Generated by korvant_unity_sources (cmake/KorvantUnity.cmake).\n${content}")
      set(old "")
      if(EXISTS ${unity})
        file(READ ${unity} old)
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${unity} "${text}")
      endif()
      list(APPEND unity_files ${unity})
      math(EXPR index "${index} + 1")
      set(content "")
      set(in_batch 0)
    endif()
  endforeach()
  # A type from an anonymous namespace in an included source is no reason
  # for a warning: every source here is its own main file in spirit.
  set_source_files_properties(${unity_files} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  set(${sources_var} ${kept} ${unity_files} PARENT_SCOPE)
endfunction()
