/*
 * Wraps Q_INIT_RESOURCE so users of this static library can register its compiled-in resources.
 */
#include "program_resources.h"

#include <QtGlobal>

void InitProgramResources() { Q_INIT_RESOURCE(resources); }
