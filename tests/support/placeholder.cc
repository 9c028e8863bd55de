// Keeps the test-support library non-empty until the simulated platform lands.
