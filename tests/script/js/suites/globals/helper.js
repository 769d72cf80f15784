globalThis.helperRan = (globalThis.helperRan || 0) + 1;
