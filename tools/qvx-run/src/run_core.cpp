// Placeholder translation unit until the subsystem folders hold sources.
