globalThis.booted = true;
