/*
 * Defines the plug-in's entry point, which registers the five ov_ elements when GStreamer loads
 * it.
 */
#include "ovcapssetter.h"
#include "ovg711parse.h"
#include "ovg726parse.h"
#include "ovjpegparse.h"
#include "ovtimeeventgen.h"

static gboolean plugin_init(GstPlugin* plugin) {
    // Starts FALSE and collects results with |=, which does not short-circuit: each registration
    // is tried, and one success is enough to load the plug-in.
    gboolean ret = FALSE;
    ret |= GST_ELEMENT_REGISTER(ov_timeeventgen, plugin);
    ret |= GST_ELEMENT_REGISTER(ov_capssetter, plugin);
    ret |= GST_ELEMENT_REGISTER(ov_jpegparse, plugin);
    ret |= GST_ELEMENT_REGISTER(ov_g711parse, plugin);
    ret |= GST_ELEMENT_REGISTER(ov_g726parse, plugin);
    return ret;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, ovstandin, "Media elements of the recorder host",
                  plugin_init, VERSION, "Proprietary", GST_PACKAGE_NAME, GST_PACKAGE_ORIGIN)
