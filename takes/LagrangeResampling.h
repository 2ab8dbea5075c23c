#pragma once

/** Resamples `input` (`numInput` samples, at least one) into `numOutput` samples at `rate`
    input samples per output sample, bit for bit as a freshly made juce::LagrangeInterpolator
    gives from process (rate, input, output, numOutput, numInput, 0): zeros once the input runs
    out. It reads the input directly where the framework's copies each sample through a ring
    buffer and calls out of line for every output. With `rate` at least 1 the output may be the
    input itself: each output sample is written only after every input sample at or before it
    has been read. Pure work on the caller's thread.
*/
void lagrangeResample (double rate, const float* input, int numInput, float* output, int numOutput);
