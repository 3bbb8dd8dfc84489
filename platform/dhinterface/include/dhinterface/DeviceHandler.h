// Everything of the host's device-handler interface.
#pragma once

#include "dhinterface/Enums.h"
#include "dhinterface/Error.h"
#include "dhinterface/GstBridge.h"
#include "dhinterface/Host.h"
#include "dhinterface/Interfaces.h"
#include "dhinterface/Property.h"
#include "dhinterface/Types.h"
