#pragma once

namespace blockweave {

// Sets up the heap for a run that handles pictures of a few megabytes: freed memory is kept for
// the next picture, and the heap's room for them lies on huge pages where the system offers them.
void prepare_heap_for_pictures();

}  // namespace blockweave
