// The KERNEL module's own descriptor (filled in with the module manager).
