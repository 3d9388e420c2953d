// The target that holds the precompiled Qt headers every other target reuses needs one source of its own.
