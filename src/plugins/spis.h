#pragma once

// The plug-in host: loaded plug-ins and the collection that finds them.

#include "plugins/spi_collection.h"
#include "plugins/spi_plugin.h"
