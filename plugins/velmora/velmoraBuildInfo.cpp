// Build data the host may read from the plug-in.
extern "C" {
__attribute__((visibility("default"))) const char* Handler_Build_Date = HANDLER_BUILD_DATE;
__attribute__((visibility("default"))) const char* Handler_Build_Id = HANDLER_BUILD_ID;
}
