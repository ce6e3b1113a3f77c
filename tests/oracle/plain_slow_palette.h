// The slow palette method transcribed plainly from its rules, a search over all pairs of
// live slots before every merge: the oracle that the program's method is held to, and the
// baseline of its benchmark.
#pragma once

// Works on the program's tables and counters as slow_palette does, and reports each merge
// and tests the keyboard after it in the same way.
void plain_slow_palette();
