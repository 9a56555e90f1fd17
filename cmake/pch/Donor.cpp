// Compiled only so that its target builds the precompiled header the targets of its kind reuse.
