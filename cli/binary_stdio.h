// binary_stdio.h -- standard input and output as raw bytes.
#pragma once

// Puts stdin and stdout into binary mode where the platform has a text mode.
void use_binary_stdio();
