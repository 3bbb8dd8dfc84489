// Version texts the host reads from the framework library.
extern "C" {
__attribute__((visibility("default"))) const char* Library_Version = "3.0.0";
__attribute__((visibility("default"))) const char* Handler_Version = "1.0.0/0";
__attribute__((visibility("default"))) const char* Handler_Interface_Versions = "1.0";
}

extern "C" __attribute__((visibility("default"))) const char* getLibVersion() { return Library_Version; }
