var booted = true;
