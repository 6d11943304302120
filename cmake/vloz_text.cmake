# cmake -DVSTUP=<file> -DVYSTUP=<source> -DMENO=<name> -DPRIESTOR=<namespace> -P vloz_text.cmake
# Writes a C++ source that defines <namespace>::vlozene::<name> (the bytes of the file followed
# by a zero byte, so the array is never empty) and <name>Dlzka (the length without it).
get_filename_component(nazov "${VSTUP}" NAME)
file(READ "${VSTUP}" hex HEX)
string(LENGTH "${hex}" dlzka)
math(EXPR dlzka "${dlzka} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bajty "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bajty "${bajty}")
file(WRITE "${VYSTUP}" "// Generated from ${nazov} by vloz_text.cmake.
#include <cstddef>

namespace ${PRIESTOR}::vlozene {
extern const unsigned char ${MENO}[];
extern const std::size_t ${MENO}Dlzka;
const unsigned char ${MENO}[] = {
${bajty}0x00};
const std::size_t ${MENO}Dlzka = ${dlzka};
}  // namespace ${PRIESTOR}::vlozene
")
