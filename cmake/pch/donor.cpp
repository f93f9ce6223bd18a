// Empty: the target only makes the precompiled header that the modules reuse.
