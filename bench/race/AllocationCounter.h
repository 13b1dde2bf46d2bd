#pragma once
// Counts every operator new of the benchmark program.
long long AllocationCount();
