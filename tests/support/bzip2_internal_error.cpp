// libbz2 is built without its stdio functions and asks its user for this
// hook, which the plug-in defines. Programs that use the library's encoder
// without the plug-in's code (the Wine suite, the seed and input makers)
// link this one.
extern "C" void bz_internal_error(int) {}
