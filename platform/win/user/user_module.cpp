// The USER module's own descriptor (filled in with the module manager).
