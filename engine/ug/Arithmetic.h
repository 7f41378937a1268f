// Stateless arithmetic unit generators: sums, difference, product, guarded
// quotient, four-input sum, copy, clamp and comparison. Each decides its output
// flags and its routine once per sub-block in prepare and then only runs the
// picked routine per sample.
#pragma once

#include "engine/Module.h"

namespace engine {

class ModuleFactory;

// Two-input arithmetic on a binary operation. An unconnected operand input
// (input 1, or input 0 for subtract and divide) is replaced by the constant
// operand (message 12), read with stride 0.
template <class Op>
class UGBinaryArith : public Module {
public:
    UGBinaryArith() {
        numInputs = 2;
        numOutputs = 1;
        stateless = true;
        reusesPrepare = true;
    }
    void bindPorts() override;
    void process(int n) override { (this->*block)(n); }
    void processOne() override { (this->*one)(); }
    void handleMessage(const RenderEvent& e) override;

    float getConstant() const { return constant; }

protected:
    using Block = void (UGBinaryArith::*)(int);
    using One = void (UGBinaryArith::*)();

    // Points the operand that is unconnected at the constant (stride 0).
    void useConstantFor(int input);
    // Picks the routines for the flags already set on output 0. special: for a
    // varying output, 0 or 1 copies that input, 2 or 3 picks blockUnit0 or
    // blockUnit1, anything else the loop for the current strides.
    void pickRoutines(bool silentOneWritesZero, int special);

    void blockSilent(int n);
    void blockConstant(int n);
    template <int SA, int SB>
    void blockLoop(int n);
    void blockCopy0(int n);
    void blockCopy1(int n);
    // Input 0 (1) constant: the other input passes through when the constant
    // is one, else it is scaled by it. Decided per call: the constant's value
    // is known only once its source has run.
    void blockUnit0(int n);
    void blockUnit1(int n);
    void oneZero();
    void oneApply();

    const float* in0 = nullptr;
    const float* in1 = nullptr;
    float constant = 0.0f;
    int stride0 = 0;
    int stride1 = 0;
    float* out = nullptr;
    Block block = &UGBinaryArith::blockSilent;
    One one = &UGBinaryArith::oneZero;
};

struct AddOp { static float apply(float a, float b) { return a + b; } };
struct SubtractOp { static float apply(float a, float b) { return a - b; } };
struct MultiplyOp { static float apply(float a, float b) { return a * b; } };
struct DivideOp { static float apply(float a, float b); };

class UG2Add : public UGBinaryArith<AddOp> {
public:
    bool prepare() override;
};

class UG2Subtract : public UGBinaryArith<SubtractOp> {
public:
    bool prepare() override;
};

class UG2Multiply : public UGBinaryArith<MultiplyOp> {
public:
    bool prepare() override;
};

class UG2Divide : public UGBinaryArith<DivideOp> {
public:
    bool prepare() override;
};

class UG4Add : public Module {
public:
    UG4Add() { numInputs = 4; numOutputs = 1; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override { (this->*block)(n); }
    void processOne() override;
    void handleMessage(const RenderEvent&) override {}

private:
    using Block = void (UG4Add::*)(int);
    void blockSilent(int n);
    void blockConstant(int n);
    template <int Varying>
    void blockSum(int n);

    const float* in[4] = {nullptr, nullptr, nullptr, nullptr};
    int stride[4] = {0, 0, 0, 0};
    float* out = nullptr;
    Block block = &UG4Add::blockSilent;
};

class UGCopy : public Module {
public:
    UGCopy() { numInputs = 1; numOutputs = 1; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const RenderEvent&) override {}

private:
    const float* in = nullptr;
    float* out = nullptr;
    int stride = 0;
};

class UGBounds : public Module {
public:
    UGBounds() { numInputs = 1; numOutputs = 1; stateless = true; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override;
    void processOne() override;
    void handleMessage(const RenderEvent& e) override;

private:
    float clamp(float x) const { return x > lower ? (upper > x ? x : upper) : lower; }

    const float* in = nullptr;
    float* out = nullptr;
    int stride = 0;
    float upper = 1.0f;
    float lower = -1.0f;
};

class UGCompare : public Module {
public:
    UGCompare() { numInputs = 2; numOutputs = 1; }
    void bindPorts() override;
    bool prepare() override;
    void process(int n) override { (this->*block)(n); }
    void handleMessage(const RenderEvent& e) override;

private:
    using Block = void (UGCompare::*)(int);
    template <int Mode>
    void blockConstant(int n);
    template <int Mode>
    void blockLoop(int n);

    const float* in0 = nullptr;
    const float* in1 = nullptr;
    float constant = 0.0f;
    int stride0 = 0;
    int stride1 = 0;
    float* out = nullptr;
    Block block = &UGCompare::blockConstant<0>;
    int mode = 0;
};

// Type ids 5, 7, 11, 12, 13, 14, 26, 31.
void registerArithmetic(ModuleFactory& factory);

}  // namespace engine
