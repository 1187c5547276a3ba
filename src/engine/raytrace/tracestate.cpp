/*
 * Defines one global tracestate; static storage starts its scene and frame null.
 */
#include "engine/raytrace/tracestate.h"

tracestate trace_state;
