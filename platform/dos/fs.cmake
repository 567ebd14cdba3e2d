# target_sources(zarvel_dos PRIVATE ...)
