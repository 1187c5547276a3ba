// Linked into the program in the sanitizer build only. SDL loads the X11 and
// GL libraries at run time and unloads them when it quits, before the leak
// checker runs at exit; their allocations would then be reported from
// "<unknown module>", which no suppression can name. With dlclose a no-op
// every library stays mapped to the end, and lsan.supp can name them.
extern "C" int dlclose(void*) { return 0; }
