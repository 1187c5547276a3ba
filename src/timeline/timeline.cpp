// Placeholder until the scheduler lands.
#include "timeline/timeline.h"

void timeline_start() {}
void timeline_step() {}
