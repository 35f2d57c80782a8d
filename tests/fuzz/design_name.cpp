// The design that one fuzz target of design_fuzz.cpp runs.
extern const char* const kFuzzDesign;
const char* const kFuzzDesign = ORVANE_FUZZ_DESIGN;
