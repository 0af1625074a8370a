// A window library of another build: the right name, no entry of this one.
extern "C" __attribute__((visibility("default"))) int VlRunMainWindowR1() { return 0; }
