if (!booted)
    throw new Error("boot did not run");
if (__getOS() !== "iOS")
    throw new Error("wrong OS");
