# System services (master-slave channels, peripheral-bus interrupt lines and
# base table, background hooks, the flash chip driver, CRC-32 and the flash
# administration) and the HIL I/O board libraries, compiled
# into every core build; the simulated peripheral bus and HIL I/O board that
# their tests and the HIL-board programs run against. Included by the core's
# CMakeLists.txt right after its source list.
set(TESSAL_SYSTEM_DIR ${KORVANT_REALTIME_DIR}/lib/system)
set(TESSAL_IO_DIR ${KORVANT_REALTIME_DIR}/lib/io)
list(APPEND TESSAL_CORE_SOURCES
  ${TESSAL_SYSTEM_DIR}/zumcom.cpp
  ${TESSAL_SYSTEM_DIR}/kelbint.cpp
  ${TESSAL_SYSTEM_DIR}/zukelb.cpp
  ${TESSAL_SYSTEM_DIR}/zustd.cpp
  ${TESSAL_SYSTEM_DIR}/zucrc.cpp
  ${TESSAL_SYSTEM_DIR}/flashalvor.cpp
  ${TESSAL_SYSTEM_DIR}/zuflash.cpp
  ${TESSAL_SYSTEM_DIR}/zuflash_service.cpp
  ${TESSAL_SYSTEM_DIR}/zuflash_area.cpp
  ${TESSAL_SYSTEM_DIR}/zunvdata.cpp
  ${TESSAL_SYSTEM_DIR}/zuflrec.cpp
  ${TESSAL_SYSTEM_DIR}/zusint_wb.cpp
  ${TESSAL_IO_DIR}/zudorvel.cpp
  ${TESSAL_IO_DIR}/zudorvel_hw.cpp
  ${TESSAL_IO_DIR}/zudorvel_tio.cpp
  ${TESSAL_IO_DIR}/zudorvel_apu.cpp
  ${TESSAL_IO_DIR}/zudorvel_cap.cpp
  ${TESSAL_IO_DIR}/zudorvel_dsp.cpp
  ${TESSAL_IO_DIR}/candorvel.cpp
  ${TESSAL_IO_DIR}/candorvel_int.cpp
  ${TESSAL_IO_DIR}/candorvel_ch.cpp
  ${TESSAL_IO_DIR}/candorvel_msg.cpp
  ${TESSAL_IO_DIR}/candorvel_2.cpp
  ${TESSAL_IO_DIR}/candorvel_data.cpp
  ${TESSAL_IO_DIR}/candorvel_srv.cpp
  ${TESSAL_IO_DIR}/zugaldir.cpp
  ${TESSAL_IO_DIR}/zuser.cpp
  ${TESSAL_IO_DIR}/zualvor_ser.cpp
  ${TESSAL_IO_DIR}/zudorvel_ser.cpp
  ${TESSAL_IO_DIR}/zufenwar.cpp
  ${TESSAL_IO_DIR}/zufenwars.cpp
  ${TESSAL_IO_DIR}/zuesquin.cpp
  ${TESSAL_IO_DIR}/zutolmar.cpp
  ${TESSAL_IO_DIR}/zutolmar_engine.cpp)
# The core's targets take these headers too (they are made after this file).
include_directories(${TESSAL_SYSTEM_DIR} ${TESSAL_IO_DIR})

add_library(hilsim STATIC
  ${KORVANT_REALTIME_DIR}/sim/devices/kelbbus.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hilboard.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/canslave.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hiloptions.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hilprofile.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/uart16550.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/onboarduart.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/serialboard.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/uartlink.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/ecuboard.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/ecuscript.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hilengine.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hildsp.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hilpulses.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/hilio_options.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/linboard.cpp
  ${KORVANT_REALTIME_DIR}/sim/devices/linprofile.cpp)
target_include_directories(hilsim PUBLIC ${KORVANT_REALTIME_DIR}/sim ${TESSAL_IO_DIR})
target_link_libraries(hilsim PUBLIC boardsim)

# The Linux main of bus-board programs (the board runner's options and the
# bus boards' and UARTs' options).
add_library(busboard_main STATIC ${KORVANT_REALTIME_DIR}/sim/devices/busboard_main.cpp)
target_link_libraries(busboard_main PUBLIC hilsim boardprogram)

korvant_test(tessal_system_tests
  SOURCES ${TESSAL_SYSTEM_DIR}/tests/system_fixture.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zumcom_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/kelb_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zustd_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zusint_wb_test.cpp
          ${TESSAL_IO_DIR}/tests/zudorvel_test.cpp
          ${TESSAL_IO_DIR}/tests/candorvel_test.cpp
          ${TESSAL_IO_DIR}/tests/candorvel_can_test.cpp
          ${TESSAL_IO_DIR}/tests/candorvel_data_test.cpp
          ${TESSAL_IO_DIR}/tests/zuser_build_test.cpp
          ${KORVANT_REALTIME_DIR}/sim/devices/tests/hilboard_test.cpp
  LINKS tessal_core_dorvelcan hilsim)
target_include_directories(tessal_system_tests PRIVATE
  ${TESSAL_SYSTEM_DIR} ${TESSAL_IO_DIR} ${TESSAL_SYSTEM_DIR}/tests)

# The flash chip driver, CRC and administration over the simulated flash, in
# the library's own build and in the HIL updater's (no custom area, no
# swapped CRC, TESSAL_HIL_UPDATER_BUILD).
korvant_test(tessal_flash_tests
  SOURCES ${TESSAL_SYSTEM_DIR}/tests/flash_fixture.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zucrc_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/flashalvor_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zuflash_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zuflash_service_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zunvdata_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zuflrec_test.cpp
          ${KORVANT_REALTIME_DIR}/lib/core/tests/structures_fixture.cpp
  LINKS tessal_core_galdir)
target_include_directories(tessal_flash_tests PRIVATE ${TESSAL_SYSTEM_DIR}/tests
  ${KORVANT_REALTIME_DIR}/lib/core/tests)
if(NOT CMAKE_CROSSCOMPILING)
  korvant_test_paths(tessal_flash_tests
    FLASHDECODE "${KORVANT_REALTIME_DIR}/../tools/flashdecode/flashdecode.py")
endif()
korvant_test(tessal_flash_updater_tests
  SOURCES ${TESSAL_SYSTEM_DIR}/tests/flash_fixture.cpp
          ${TESSAL_SYSTEM_DIR}/tests/flash_updater_test.cpp
  LINKS tessal_core_dorvelcan)
target_include_directories(tessal_flash_updater_tests PRIVATE ${TESSAL_SYSTEM_DIR}/tests)

# The flash administration's fuzz target (native builds with clang).
if(NOT CMAKE_CROSSCOMPILING AND KORVANT_TESTS)
  add_subdirectory(${TESSAL_SYSTEM_DIR}/fuzz ${CMAKE_BINARY_DIR}/realtime/lib/system/fuzz)
endif()

# The CAN partner script reader's fuzz target (native builds only).
if(NOT CMAKE_CROSSCOMPILING AND KORVANT_TESTS)
  add_subdirectory(${KORVANT_REALTIME_DIR}/sim/devices/fuzz ${CMAKE_BINARY_DIR}/realtime/sim/devices/fuzz)
endif()

# Word sub-interrupts (with the running alive check) and background hooks in
# the library's own build.
korvant_test(tessal_system_galdir_tests
  SOURCES ${TESSAL_SYSTEM_DIR}/tests/system_fixture.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zusint_wb_test.cpp
          ${TESSAL_SYSTEM_DIR}/tests/zustd_test.cpp
  LINKS tessal_core_galdir hilsim)
target_include_directories(tessal_system_galdir_tests PRIVATE ${TESSAL_SYSTEM_DIR}/tests)

# Master-slave FIFO channels: part of the library only in the LIN-board
# updater's build, a library of its own here.
add_library(tessal_mcom_fifo STATIC ${TESSAL_SYSTEM_DIR}/zumcom_fifo.cpp)
target_include_directories(tessal_mcom_fifo PUBLIC ${TESSAL_SYSTEM_DIR})
target_link_libraries(tessal_mcom_fifo PUBLIC tessal_core_galdir)
