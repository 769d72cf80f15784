globalThis.helperRuns = (globalThis.helperRuns || 0) + 1;
