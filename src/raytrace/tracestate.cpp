/*
 * Defines the one trace state object that the program's files share.
 */
#include "raytrace/tracestate.h"

tracestate trace_state;
