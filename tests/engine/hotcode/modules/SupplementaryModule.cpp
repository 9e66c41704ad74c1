// A supplementary library: exports a symbol for later modules and references a function that no
// process provides, from code that is never called. Linked with lazy binding.
extern "C" void mirto_test_function_nobody_defines();

extern "C" __attribute__((visibility("default"))) int mirto_test_supplement_value() { return 42; }

extern "C" __attribute__((visibility("default"))) void mirto_test_supplement_never_called() {
    mirto_test_function_nobody_defines();
}
