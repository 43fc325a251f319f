// Keeps the builder library non-empty.
