var fine = true;
