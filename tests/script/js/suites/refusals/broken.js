var broken = (;
