// The whole stand-in host of the tests, namespace orvane::fakehost:
//   ConfigStore, FakeConfigDbProxy     in-memory configuration databases (ConfigStore.h)
//   FakeDevice, FakeDeviceContext      credentials, family, databases, device log (FakeDeviceContext.h)
//   JobExecutor, FakeHandlerContext    the host's executor and handler context
//   ConfigDir                          a temporary configuration directory
//   CallbackProbe, LifeProbe           answers of callbacks; deletion of host objects
//   SyslogCapture, StderrCapture, CaptureStderr, GstLogCapture    (LogCapture.h)
//   GstTestEnv, FindElement, StreamDriver, BusCollector, PadProbe  GStreamer side of the host
//   PluginLoader                       the plug-in opened with dlopen
#pragma once

#include "support/CallbackProbe.h"
#include "support/ConfigDir.h"
#include "support/ConfigStore.h"
#include "support/FakeDeviceContext.h"
#include "support/FakeHandlerContext.h"
#include "support/GstTestEnv.h"
#include "support/JobExecutor.h"
#include "support/LifeProbe.h"
#include "support/LogCapture.h"
#include "support/LogLines.h"
#include "support/PadProbe.h"
#include "support/PluginLoader.h"
#include "support/StreamDriver.h"
