// A valid shared library that is not a hot-code module: it exports neither entry point.
extern "C" __attribute__((visibility("default"))) int some_unrelated_function() { return 7; }
