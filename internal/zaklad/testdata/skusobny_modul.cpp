// A module for the tests of Modul: one exported C function.
extern "C" __attribute__((visibility("default"))) int gv_skusobna_funkcia(int x) { return x * 2 + 1; }
