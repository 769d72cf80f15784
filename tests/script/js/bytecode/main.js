// The player must run main.jsc (compiled by the test from compiled.js), never this file.
throw new Error("the source ran although bytecode exists");
