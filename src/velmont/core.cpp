// The application core.
