// The framework's in-memory test dataset, built into this test program as well,
// so that the filter tests run through a real dataset's FilterRecord path.
#include "framework/MemoryDataSet.cpp"
