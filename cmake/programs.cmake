# Every korvel program this tree can build, one row each. All build-time settings of a
# program live in its row; cmake/korvel.cmake turns a row into compiler and linker flags
# and into the KORVEL_* definitions that base/config.h reads.
#
# Columns, separated by |, in the order KORVEL_ROW_COLUMNS names them (korvel_row reads a
# row by that list, and so does tools/korvellib/facts/deliverables.py):
#   id       target name, unique
#   path     where the program lands, below the output folder (.exe added on Windows)
#   rev      revision 1, 2 or 3
#   role     compiler role: ms or intel (which compiler plays which role is the caller's)
#   debug    1: unoptimised, debug information, the library's debug checks
#   avx      1: AVX code generation
#   static   1: run-time library linked into the executable
#   stack    main-thread stack reserve in MiB (linked in on Windows)
#   tbm      1: the TBM method is built
#   count    element count, also the size of the std::bitset
#   extra    1: one extra run of runstdsetandget first
set(KORVEL_ROW_COLUMNS id path rev role debug avx static stack tbm count extra)
set(KORVEL_DELIVERABLES
  "korvel-MSAVX|korvel-MSAVX|3|ms|0|1|1|256|1|16777216|0"
  "korvel-IntelAVX|korvel-IntelAVX|3|intel|0|1|1|16|0|16777216|0"
  "korvel-Intel|korvel-Intel|3|intel|1|0|0|16|0|1048576|1"
  "korvel-MS|korvel-MS|2|ms|1|0|0|1|1|16777216|0"
  "r1-ms-avx|r1-ms-avx/korvel|1|ms|0|1|1|256|1|16777216|0"
  "r1-ms|r1-ms/korvel|1|ms|0|0|1|256|1|16777216|0"
  "r1-intel|r1-intel/korvel|1|intel|0|0|1|256|0|16777216|0"
  "r1-intel-avx|r1-intel-avx/korvel|1|intel|0|1|0|256|0|16777216|0"
)

# The warm-up of every deliverable.
set(KORVEL_WARMUP_ITERATIONS 3300000000)

# Test builds (KORVEL_SMALL_VARIANTS): each deliverable once more with a small element
# count and a short warm-up, so that a whole run takes moments, also under an emulator.
# Their names end in -small and they land in small/<id>/.
set(KORVEL_SMALL_COUNT 4096)
set(KORVEL_SMALL_WARMUP 100000)

# Test builds (KORVEL_TINY_VARIANTS) of the programs whose benchmark has the TBM method:
# one pass over the 64 test words per call, for runs under the test suite's TBM
# emulation, where every BLSFILL costs a debugger stop. Their names end in -tiny and they
# land in tiny/<id>/.
set(KORVEL_TINY_COUNT 64)
set(KORVEL_TINY_WARMUP ${KORVEL_SMALL_WARMUP})
