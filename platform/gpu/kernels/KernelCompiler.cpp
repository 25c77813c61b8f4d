//===- platform/gpu/kernels/KernelCompiler.cpp - A kernel's module, compiled //

#include "platform/gpu/kernels/KernelCompiler.h"

#include "platform/gpu/kernels/IntrinsicDefinitions.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/ExecutionEngine/Orc/ExecutionUtils.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Transforms/IPO/AlwaysInliner.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace qa::gpu {

// Turns a kernel's LLVM bitcode into native code that runs on the host. compileKernel parses and
// verifies the module, copies its properties and pixel inputs into the Kernel, and notes where
// quads can meet. It then replaces calls with known results, gives the remaining used declarations
// bodies that call the reference definitions, and hands the module to an LLJIT. Those steps share
// the one module and their order matters, since several recognise intrinsics by their still being
// declarations with uses. Failures travel back as a RunStatus, and the Kernel receives its code
// only when every step has succeeded. CompiledKernel's destructor is defined here, where LLJIT is
// a complete type.
CompiledKernel::~CompiledKernel() = default;

namespace {

// Besides wording errors, this prefix builds the full names that defineDeclarations and
// readPixelInputs compare with, so it must match the names in the module exactly.
constexpr const char kIntrinsicPrefix[] = "orvx.OrvISA.";
// Used only to choose the wording of an error; which names are implemented is decided by
// findDefinition.
constexpr const char kDrawStatePrefix[] = "OGL.NOS.";
constexpr const char kEntryName[] = "entry";

// LLVM's target registry is process-wide. call_once lets concurrent first compiles wait until
// registration has finished, so that looking up the host's target finds it.
void initialiseTarget() {
  static std::once_flag once;
  std::call_once(once, [] {
    llvm::InitializeNativeTarget();
    // The JIT emits object code, which needs the target's assembly printer as well as the target
    // itself.
    llvm::InitializeNativeTargetAsmPrinter();
  });
}

// The record a definition's body fills, as the code sees IntrinsicCall:
// {args, argCount, spaces, results, resultCount, wide, narrow}.
static_assert(offsetof(IntrinsicCall, args) == 0 && offsetof(IntrinsicCall, argCount) == 8 &&
                  offsetof(IntrinsicCall, spaces) == 16 && offsetof(IntrinsicCall, results) == 24 &&
                  offsetof(IntrinsicCall, resultCount) == 32 && offsetof(IntrinsicCall, wide) == 36 &&
                  offsetof(IntrinsicCall, narrow) == 37 && sizeof(IntrinsicCall) == 40,
              "the call record's fields sit where the kernels' code stores them");
// callRecordType describes wide and narrow as i8, and build stores them as whole bytes.
static_assert(sizeof(bool) == 1, "the record's flags are bytes");

// The struct is not packed, so LLVM's natural alignment must give the offsets asserted above: with
// 64-bit pointers argCount at 8 is followed by four bytes of padding and the two flags sit at 36
// and 37. A field added to IntrinsicCall has to be added here, in the assertion and in build's
// list, in the same order.
llvm::StructType *callRecordType(llvm::LLVMContext &context) {
  llvm::Type *i32 = llvm::Type::getInt32Ty(context), *i8 = llvm::Type::getInt8Ty(context);
  return llvm::StructType::get(context, {llvm::Type::getInt64PtrTy(context), i32, llvm::Type::getInt32PtrTy(context),
                                         llvm::Type::getInt64PtrTy(context), i32, i8, i8});
}

/// Builds a definition's body: arguments flattened to words, the call
/// record filled, the row's entry called at its address, the result
/// rebuilt.
class BodyBuilder {
public:
  // A builder serves one function and one build call: words, spaces and the two flags gather over
  // the arguments and are not reset.
  BodyBuilder(llvm::Function &function, DefinitionEntry entry)
      : function(function), entry(entry), b(function.getContext()) {}

  /// False (with the reason) for an argument or result shape the ABI has
  /// no words for.
  bool build(std::string &problem) {
    // This is the function's entry block, so the constant-sized allocas below are static ones.
    // When the body is inlined, LLVM moves such allocas to the caller's entry block, and an
    // intrinsic called in a loop does not grow the stack at each turn.
    b.SetInsertPoint(llvm::BasicBlock::Create(function.getContext(), "definition", &function));
    // Flattening comes first because it fills words and spaces and sets wide and narrow, all of
    // which the record needs.
    for (llvm::Argument &argument : function.args())
      if (!flatten(&argument)) {
        problem = "unsupported operand of " + function.getName().str();
        return false;
      }
    llvm::Type *result = function.getReturnType();
    std::vector<llvm::Type *> elements;
    if (!resultElements(result, elements)) {
      problem = "unsupported result of " + function.getName().str();
      return false;
    }
    // A double result sets the flag even when no argument is a double, as for a conversion to
    // double.
    for (llvm::Type *t : elements)
      wide |= t->isDoubleTy();
    llvm::Type *i64 = b.getInt64Ty();
    // At least one word is reserved, so args is a real stack address even for a function without
    // arguments; argCount still says 0.
    llvm::Value *args = b.CreateAlloca(i64, b.getInt32(std::max<size_t>(1, words.size())));
    for (size_t i = 0; i < words.size(); ++i)
      b.CreateStore(words[i], b.CreateConstGEP1_32(i64, args, uint32_t(i)));
    // The result words start at zero, so an element the definition does not write reads as zero
    // instead of stack garbage, and a half it writes as plain float bits carries no stray mark for
    // fromWord to find.
    llvm::Value *results = b.CreateAlloca(i64, b.getInt32(std::max<size_t>(1, elements.size())));
    for (size_t i = 0; i < elements.size(); ++i)
      b.CreateStore(b.getInt64(0), b.CreateConstGEP1_32(i64, results, uint32_t(i)));
    llvm::StructType *recordType = callRecordType(function.getContext());
    llvm::Value *record = b.CreateAlloca(recordType);
    // The order is the record's field order, since the loop below stores entry i into field i.
    const llvm::Value *fields[] = {args,
                                   b.getInt32(uint32_t(words.size())),
                                   spaceTable(),
                                   results,
                                   b.getInt32(uint32_t(elements.size())),
                                   b.getInt8(wide ? 1 : 0),
                                   b.getInt8(narrow ? 1 : 0)};
    for (uint32_t i = 0; i < 7; ++i)
      b.CreateStore(const_cast<llvm::Value *>(fields[i]), b.CreateStructGEP(recordType, record, i));
    llvm::FunctionType *entryType = llvm::FunctionType::get(b.getVoidTy(), {recordType->getPointerTo()}, false);
    // The entry's address goes into the code as a constant, so the compiled module is good only
    // within this process and cannot be kept for another run.
    llvm::Value *address = b.CreateIntToPtr(b.getInt64(reinterpret_cast<uintptr_t>(entry)), entryType->getPointerTo());
    b.CreateCall(entryType, address, {record});
    if (result->isVoidTy()) {
      b.CreateRetVoid();
      return true;
    }
    // The definition has returned by now, so the words are read back in the order resultElements
    // listed their types, one load for each element.
    std::vector<llvm::Value *> values;
    for (size_t i = 0; i < elements.size(); ++i)
      values.push_back(fromWord(b.CreateLoad(i64, b.CreateConstGEP1_32(i64, results, uint32_t(i))), elements[i]));
    b.CreateRet(assemble(result, values));
    return true;
  }

private:
  /// The pointer arguments' address spaces, one constant table for every
  /// call (a null pointer when there are none).
  llvm::Value *spaceTable() {
    // The table has private linkage, so its name cannot clash with a symbol of the kernel. Being
    // constant, it costs a call nothing to fill.
    llvm::Type *i32 = b.getInt32Ty();
    if (spaces.empty())
      return llvm::ConstantPointerNull::get(i32->getPointerTo());
    llvm::Module &module = *function.getParent();
    auto *values = llvm::ConstantDataArray::get(function.getContext(), spaces);
    auto *table = new llvm::GlobalVariable(module, values->getType(), true, llvm::GlobalValue::PrivateLinkage, values,
                                           function.getName() + ".spaces");
    return b.CreateConstGEP2_32(values->getType(), table, 0, 0);
  }

  // Appends the words of one argument, recursing for vectors: a <3 x float> adds three words, and
  // a vector of pointers also adds an address space for each element. False means that some
  // element has a type toWord cannot carry.
  bool flatten(llvm::Value *value) {
    llvm::Type *type = value->getType();
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type)) {
      for (uint32_t i = 0; i < vector->getNumElements(); ++i)
        if (!flatten(b.CreateExtractElement(value, b.getInt32(i))))
          return false;
      return true;
    }
    llvm::Value *word = toWord(value);
    if (!word)
      return false;
    words.push_back(word);
    return true;
  }

  llvm::Value *toWord(llvm::Value *value) {
    llvm::Type *type = value->getType();
    llvm::Type *i64 = b.getInt64Ty();
    // Zero extension drops the sign: an i8 of -1 arrives as 255, and a definition that wants the
    // signed value must extend it from the type's own width. Integers above 64 bits have no word
    // and are refused.
    if (type->isIntegerTy())
      return type->getIntegerBitWidth() <= 64 ? b.CreateZExtOrTrunc(value, i64) : nullptr;
    if (type->isHalfTy()) {
      // The float bits, and above them the half's own (marked by bit 48):
      // a 16-bit integer carried in a half reaches an integer target, or
      // comes back from a definition that hands it on, unchanged.
      narrow = true;
      // For the half 1.0 the float bits are 0x3F800000 and its own bits 0x3C00, so the whole word
      // becomes 0x00013C003F800000: mark, half, float from the top down.
      llvm::Value *single = b.CreateZExt(b.CreateBitCast(b.CreateFPExt(value, b.getFloatTy()), b.getInt32Ty()), i64);
      llvm::Value *own = b.CreateShl(b.CreateZExt(b.CreateBitCast(value, b.getInt16Ty()), i64), 32);
      return b.CreateOr(b.CreateOr(single, own), b.getInt64(kOwnHalfBitsMark));
    }
    if (type->isFloatTy())
      return b.CreateZExt(b.CreateBitCast(value, b.getInt32Ty()), i64);
    if (type->isDoubleTy()) {
      wide = true;
      return b.CreateBitCast(value, i64);
    }
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
      // Pushed in the order the words are made, so the n-th entry of spaces belongs to the n-th
      // pointer among the words, not to word n.
      spaces.push_back(pointer->getAddressSpace());
      return b.CreatePtrToInt(value, i64);
    }
    return nullptr;
  }

  static bool scalar(llvm::Type *t) {
    return t->isIntegerTy() || t->isHalfTy() || t->isFloatTy() || t->isDoubleTy() || t->isPointerTy();
  }

  // Lists the element types of a result, one for each result word, and answers whether they can
  // all be carried. Void gives an empty list and succeeds; a struct may hold scalars only, so one
  // with a vector or another struct inside is refused.
  static bool resultElements(llvm::Type *type, std::vector<llvm::Type *> &out) {
    if (type->isVoidTy())
      return true;
    if (auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type)) {
      out.assign(vector->getNumElements(), vector->getElementType());
      return scalar(vector->getElementType());
    }
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type)) {
      for (llvm::Type *member : structure->elements())
        if (!scalar(member))
          return false;
      out.assign(structure->element_begin(), structure->element_end());
      return true;
    }
    out.push_back(type);
    return scalar(type);
  }

  // The reverse of toWord for one result word. Integers keep their low bits, and an i64 passes
  // through since a truncation to the same type is no instruction.
  llvm::Value *fromWord(llvm::Value *word, llvm::Type *type) {
    if (type->isIntegerTy())
      return b.CreateTrunc(word, type);
    if (type->isDoubleTy())
      return b.CreateBitCast(word, type);
    if (type->isPointerTy())
      return b.CreateIntToPtr(word, type);
    llvm::Value *single = b.CreateBitCast(b.CreateTrunc(word, b.getInt32Ty()), b.getFloatTy());
    if (!type->isHalfTy())
      return single;
    // Which form a half comes back in is known only at run time, so both are computed and the mark
    // selects. Taking the half's own bits keeps a pattern such as a NaN payload or a packed
    // integer exact, which a trip through float need not do.
    llvm::Value *marked = b.CreateICmpNE(b.CreateAnd(word, b.getInt64(kOwnHalfBitsMark)), b.getInt64(0));
    llvm::Value *own = b.CreateBitCast(b.CreateTrunc(b.CreateLShr(word, 32), b.getInt16Ty()), type);
    return b.CreateSelect(marked, own, b.CreateFPTrunc(single, type));
  }

  llvm::Value *assemble(llvm::Type *type, const std::vector<llvm::Value *> &values) {
    if (type->isVectorTy() || type->isStructTy()) {
      // The undefined start value does not show in the result, because values has one entry for
      // each element and every one is inserted.
      llvm::Value *whole = llvm::UndefValue::get(type);
      for (uint32_t i = 0; i < values.size(); ++i)
        whole = type->isVectorTy() ? b.CreateInsertElement(whole, values[i], b.getInt32(i))
                                   : b.CreateInsertValue(whole, values[i], {i});
      return whole;
    }
    // Only scalars get here, and build has already returned for void, so there is exactly one
    // value.
    return values[0];
  }

  llvm::Function &function;
  DefinitionEntry entry;
  llvm::IRBuilder<> b;
  std::vector<llvm::Value *> words;
  std::vector<uint32_t> spaces;
  bool wide = false;
  bool narrow = false;
};

/// A declaration nothing calls needs no definition.
bool needsDefinition(const llvm::Function &f) { return f.isDeclaration() && !f.isIntrinsic() && !f.use_empty(); }

} // namespace

/// Defines every declaration the module needs; the first it cannot.
RunStatus defineDeclarations(llvm::Module &module, bool &barriers) {
  // The list is taken before any body is built, and a function that gains a body stops satisfying
  // needsDefinition. Declarations without uses are passed over, so an unimplemented intrinsic that
  // nothing refers to does not fail the kernel.
  std::vector<llvm::Function *> declarations;
  for (llvm::Function &f : module)
    if (needsDefinition(f))
      declarations.push_back(&f);
  for (llvm::Function *f : declarations) {
    const std::string name = f->getName().str();
    const int32_t row = findDefinition(name);
    if (row < 0) {
      // The prefixes affect the message alone: a name under either is reported as an intrinsic
      // without a definition, any other as an unresolved function.
      const bool named = name.rfind(kIntrinsicPrefix, 0) == 0 || name.rfind(kDrawStatePrefix, 0) == 0;
      return RunStatus::failure((named ? "unimplemented intrinsic " : "unresolved function ") + name);
    }
    // Accumulates over the declarations, and only an exact name counts. Since unused declarations
    // were filtered out, a barrier that is merely declared leaves the flag as it was.
    barriers |= name == std::string(kIntrinsicPrefix) + "threadgroupbarrier";
    std::string problem;
    // Internal linkage and the attribute together are what inlineDefinitionBodies looks for. LLVM
    // does not allow a mere declaration to be internal, so the module is valid again only once the
    // body is built.
    f->setLinkage(llvm::GlobalValue::InternalLinkage);
    f->addFnAttr(llvm::Attribute::AlwaysInline);
    if (!BodyBuilder(*f, definitionEntry(uint32_t(row))).build(problem))
      return RunStatus::failure(problem);
  }
  return RunStatus();
}

namespace {

uint32_t propertyGlobal(const llvm::Module &module, const char *name) {
  const llvm::GlobalVariable *global = module.getGlobalVariable(name);
  // A global that is absent, has no initialiser, is not an integer constant or holds 0 gives 1, so
  // sizes and counts read through this function are at least 1.
  const auto *value =
      global && global->hasInitializer() ? llvm::dyn_cast<llvm::ConstantInt>(global->getInitializer()) : nullptr;
  return value && value->getZExtValue() ? uint32_t(value->getZExtValue()) : 1;
}

/// The interpolation mode argument of "DCL.inputVec" by slot: 1 flat;
/// 4, 5 and 7 linear (at the centre, centroid and sample); the others
/// (2, 3 and 6 the same three) perspective.
void readPixelInputs(const llvm::Module &module, Kernel &kernel) {
  const std::string name = std::string(kIntrinsicPrefix) + "DCL.inputVec";
  for (const llvm::Function &f : module) {
    // A prefix match, so that variants of the name with a suffix, as overloads by type have, are
    // read too.
    if (f.getName().str().rfind(name, 0) != 0)
      continue;
    for (const llvm::User *user : f.users()) {
      const auto *call = llvm::dyn_cast<llvm::CallInst>(user);
      const auto *component = call ? llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0)) : nullptr;
      const auto *mode = call ? llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(1)) : nullptr;
      // Calls with a computed component or mode say nothing about a particular slot at compile
      // time and leave the table unchanged.
      if (!component || !mode)
        continue;
      // Components are numbered four to a slot: component 6 is in slot 1, as its third component.
      const uint32_t slot = uint32_t(component->getZExtValue() / 4);
      if (slot >= kMaxInputSlots)
        continue;
      // The table grows only as far as the highest slot seen; slots skipped on the way are marked
      // Unused. If only slot 2 is read, slots 0 and 1 exist as Unused.
      if (kernel.inputs.size() <= slot)
        kernel.inputs.resize(slot + 1, InputInterpolation::Unused);
      const uint64_t m = mode->getZExtValue();
      kernel.inputs[slot] = m == 1                       ? InputInterpolation::Flat
                            : m == 4 || m == 5 || m == 7 ? InputInterpolation::Linear
                                                         : InputInterpolation::Perspective;
    }
  }
}

/// The argument of \p call that holds flattened word \p word (vectors
/// take a word per element); null past the arguments.
const llvm::Value *argumentAtWord(const llvm::CallInst &call, uint32_t word) {
  // Walks the arguments while counting words the way BodyBuilder flattens them. For (float, <4 x
  // float>, pointer) the float is word 0, the vector words 1 to 4 and the pointer word 5.
  uint32_t at = 0;
  for (const llvm::Use &argument : call.args()) {
    const auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(argument->getType());
    const uint32_t words = vector ? vector->getNumElements() : 1;
    // A word inside a vector has no argument of its own, so it gives null, which lookupIndex then
    // treats as a computed index.
    if (word < at + words)
      return vector ? nullptr : argument.get();
    at += words;
  }
  return nullptr;
}

/// A lookup's texture or sampler index as the call gives it: a constant
/// index, or the constant in a pointer's address space; -1 when computed.
int64_t lookupIndex(const llvm::Value *operand, bool byIndex) {
  if (!operand)
    return -1;
  if (byIndex) {
    const auto *constant = llvm::dyn_cast<llvm::ConstantInt>(operand);
    // An index above 0xFFFF is treated like a computed one, which makes the caller assume the
    // worst case.
    return constant && constant->getZExtValue() <= 0xFFFF ? int64_t(constant->getZExtValue()) : -1;
  }
  const auto *pointer = llvm::dyn_cast<llvm::PointerType>(operand->getType());
  return pointer ? resourceIndexOfSpace(pointer->getAddressSpace()) : -1;
}

/// Where a pixel kernel's quads can meet: the calls of every declaration
/// with a definition that meets.
void readQuadMeetings(const llvm::Module &module, CompiledKernel &code) {
  for (const llvm::Function &f : module) {
    if (!needsDefinition(f))
      continue;
    const int32_t row = findDefinition(f.getName().str());
    // A declaration without a row counts as never meeting here; defineDeclarations reports it
    // later as an error.
    const QuadMeeting meeting = row < 0 ? QuadMeeting() : quadMeetingOf(uint32_t(row));
    if (meeting.kind == QuadMeeting::Kind::Never)
      continue;
    for (const llvm::User *user : f.users()) {
      const auto *call = llvm::dyn_cast<llvm::CallInst>(user);
      const int64_t texture =
          call ? lookupIndex(argumentAtWord(*call, meeting.texture), meeting.byIndex) : -1;
      const int64_t sampler =
          call ? lookupIndex(argumentAtWord(*call, meeting.texture + 1), meeting.byIndex) : -1;
      // An index unknown at compile time could name any binding, so the kernel is taken to meet
      // outright. A use that is not a call ends here too, through its -1 indices. Once quadsMeet
      // is set nothing more can change the answer, so the scan stops and implicitLookups may be
      // left incomplete.
      if (meeting.kind == QuadMeeting::Kind::Always || texture < 0 || sampler < 0) {
        code.quadsMeet = true;
        return;
      }
      // Both indices are constants, so the decision is left open: whether this lookup makes the
      // lanes meet depends on what is bound when the kernel runs, which implicitLookupsMeet
      // judges.
      code.implicitLookups.push_back({uint32_t(texture), uint32_t(sampler)});
    }
  }
}

/// The value a call of \p known gives, as a constant or from the call's
/// own arguments; null when this call's is not known.
llvm::Value *knownValue(llvm::CallInst &call, KnownResult known) {
  llvm::Type *type = call.getType();
  if (known == KnownResult::ResourceIndex) {
    if (call.arg_size() < 2)
      return nullptr;
    // Index and kind must both be constants; a computed one leaves the call in place for its
    // definition to answer at run time.
    const auto *index = llvm::dyn_cast<llvm::ConstantInt>(call.getArgOperand(0));
    const auto *kind = llvm::dyn_cast<llvm::ConstantInt>(call.getArgOperand(1));
    if (!index || !kind || !type->isPointerTy() || !kindAnswersIndex(uint32_t(kind->getZExtValue())))
      return nullptr;
    // The word the definition answers: the index, zero-extended.
    const uint64_t word = uint64_t(uint32_t(index->getZExtValue()));
    // A constant expression needs no instruction: index 3 becomes the pointer with value 3 in the
    // call's own pointer type, so its address space is kept.
    return llvm::ConstantExpr::getIntToPtr(llvm::ConstantInt::get(llvm::Type::getInt64Ty(call.getContext()), word),
                                           type);
  }
  auto *vector = llvm::dyn_cast<llvm::FixedVectorType>(type);
  if (known != KnownResult::Arguments || !vector || call.arg_size() < vector->getNumElements())
    return nullptr;
  // All the types are checked before anything is inserted, so a refusal leaves no half-built
  // vector in the kernel.
  for (uint32_t i = 0; i < vector->getNumElements(); ++i)
    if (call.getArgOperand(i)->getType() != vector->getElementType())
      return nullptr;
  // The new instructions go right before the call, where its arguments are available and from
  // where they reach every use of its result.
  llvm::IRBuilder<> b(&call);
  llvm::Value *whole = llvm::UndefValue::get(vector);
  for (uint32_t i = 0; i < vector->getNumElements(); ++i)
    whole = b.CreateInsertElement(whole, call.getArgOperand(i), b.getInt32(i));
  return whole;
}

/// Calls whose results are known once the kernel's draw state is: they
/// are replaced by those results, sparing a definition call a lane for
/// each (the resource pointers of constant indices, the blending
/// placeholder without a mode).
void replaceKnownCalls(llvm::Module &module, const Kernel &kernel) {
  for (llvm::Function &f : module) {
    if (!needsDefinition(f))
      continue;
    const int32_t row = findDefinition(f.getName().str());
    const KnownResult known = row < 0 ? KnownResult::None : knownResultOf(uint32_t(row), kernel.drawState);
    if (known == KnownResult::None)
      continue;
    // The calls are collected first because erasing one changes the use list being walked. The
    // test of the called function leaves out calls that merely pass the function as an argument.
    std::vector<llvm::CallInst *> calls;
    for (llvm::User *user : f.users())
      if (auto *call = llvm::dyn_cast<llvm::CallInst>(user); call && call->getCalledFunction() == &f)
        calls.push_back(call);
    for (llvm::CallInst *call : calls)
      if (llvm::Value *value = knownValue(*call, known)) {
        // Uses must be redirected before the call is erased, since LLVM does not allow a value
        // with remaining uses to be deleted. When the last call goes, the declaration is unused
        // and gets no body later.
        call->replaceAllUsesWith(value);
        call->eraseFromParent();
      }
  }
}

/// The hull stage's gl_PatchVerticesIn is the back end's to resolve: the
/// request's draw state carries the patch size (bits 3-8 of its first
/// u16), for which the variant was compiled.
void resolvePatchSize(llvm::Module &module, const Kernel &kernel) {
  llvm::GlobalVariable *global = module.getGlobalVariable("TessInputControlPointCount");
  // Most modules simply lack the global, and one with a value already keeps it.
  if (!global || global->hasInitializer())
    return;
  // A draw state shorter than two bytes leaves this 0, and the patch size then resolves to 0. The
  // copy avoids assuming that the bytes are aligned for a u16.
  uint16_t first = 0;
  if (kernel.drawState.size() >= sizeof first)
    std::memcpy(&first, kernel.drawState.data(), sizeof first);
  llvm::Type *type = global->getValueType();
  if (!type->isIntegerTy())
    return;
  // The shift binds before the mask: a first word of 0x0018 gives 24 >> 3 = 3 control points. With
  // its own initialiser the global no longer has to be found as an outside symbol when the code is
  // linked.
  global->setInitializer(llvm::ConstantInt::get(type, uint64_t(first >> 3 & 63u)));
  global->setLinkage(llvm::GlobalValue::InternalLinkage);
}

} // namespace

RunStatus createKernelJit(std::unique_ptr<llvm::Module> module, std::unique_ptr<llvm::LLVMContext> context,
                          bool optimise, std::unique_ptr<llvm::orc::LLJIT> &jit) {
  // Must precede detectHost and the creation of the JIT, both of which rely on a registered native
  // target.
  initialiseTarget();
  auto host = llvm::orc::JITTargetMachineBuilder::detectHost();
  if (!host)
    return RunStatus::failure("JIT: " + llvm::toString(host.takeError()));
  // This sets the effort of code generation only; no IR optimisation passes are requested here.
  host->setCodeGenOptLevel(optimise ? llvm::CodeGenOpt::Less : llvm::CodeGenOpt::None);
  auto created = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*host)).create();
  if (!created)
    return RunStatus::failure("JIT: " + llvm::toString(created.takeError()));
  // The caller's pointer is filled before the remaining steps, so it can hold a JIT even when a
  // failure is returned.
  jit = std::move(*created);
  llvm::orc::JITDylib &library = jit->getMainJITDylib();
  // Library calls the code generator's math lowers to (sinf, powf ...).
  auto process =
      llvm::orc::DynamicLibrarySearchGenerator::GetForCurrentProcess(jit->getDataLayout().getGlobalPrefix());
  if (!process)
    return RunStatus::failure("JIT: " + llvm::toString(process.takeError()));
  library.addGenerator(std::move(*process));
  // Without a module the caller gets an empty JIT that can still resolve the process's symbols.
  if (!module)
    return RunStatus();
  // The context moves in with the module because the module's types and constants live in it and
  // it must outlast them.
  if (auto error = jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(module), std::move(context))))
    return RunStatus::failure("JIT: " + llvm::toString(std::move(error)));
  return RunStatus();
}

namespace {

/// The definitions' bodies only move words into and out of their call
/// records: each is put in place of its calls, sparing a call and a frame
/// for every intrinsic a lane runs (the kernel's own code is left as the
/// driver gave it).
void inlineDefinitionBodies(llvm::Module &module) {
  // Looks for a function marked as defineDeclarations marks its bodies, and skips the pass when
  // there is none, as for a kernel whose intrinsic calls were all replaced.
  bool any = false;
  for (llvm::Function &f : module)
    if (f.hasInternalLinkage() && f.hasFnAttribute(llvm::Attribute::AlwaysInline))
      any = true;
  if (!any)
    return;
  llvm::legacy::PassManager passes;
  passes.add(llvm::createAlwaysInlinerLegacyPass());
  passes.run(module);
}

RunStatus jitCompile(std::unique_ptr<llvm::Module> module, std::unique_ptr<llvm::LLVMContext> context,
                     CompiledKernel &code) {
  // Inlining has to come first, because the JIT only generates code from the module it is handed.
  inlineDefinitionBodies(*module);
  RunStatus created = createKernelJit(std::move(module), std::move(context), true, code.jit);
  if (!created.ok)
    return created;
  // LLJIT compiles on demand, so it is this lookup that generates and links the code; a library
  // function that cannot be resolved shows up as an error here and not when the module was added.
  auto symbol = code.jit->lookup(kEntryName);
  if (!symbol)
    return RunStatus::failure("JIT: " + llvm::toString(symbol.takeError()));
  // The address points into memory the JIT owns, so entry is valid only as long as code.jit lives;
  // CompiledKernel holds the two together.
  code.entry = reinterpret_cast<CompiledKernel::Entry>(symbol->getAddress());
  return RunStatus();
}

} // namespace

// The caller must have filled kernel.drawState beforehand, since the patch size and the known
// results are read from it. Stage, sizes and inputs are written along the way, so a failure can
// leave them changed while kernel.code keeps its former value.
RunStatus compileKernel(const void *bitcode, uint64_t size, KernelStage stage, Kernel &kernel) {
  // Declared before the module so that on an early return the module is destroyed first, while its
  // context still exists.
  auto context = std::make_unique<llvm::LLVMContext>();
  // The buffer refers to the caller's bytes without copying them; they have to stay in place until
  // parsing is done.
  llvm::MemoryBufferRef buffer(llvm::StringRef(static_cast<const char *>(bitcode), size), "kernel");
  auto parsed = llvm::parseBitcodeFile(buffer, *context);
  if (!parsed)
    return RunStatus::failure("kernel bitcode: " + llvm::toString(parsed.takeError()));
  std::unique_ptr<llvm::Module> module = std::move(*parsed);
  // verifyModule answers true when the module is broken. The passes below assume well-formed IR,
  // so nothing reads the module before this check.
  if (llvm::verifyModule(*module, nullptr))
    return RunStatus::failure("kernel module does not verify");
  llvm::Function *entry = module->getFunction(kEntryName);
  if (!entry || entry->isDeclaration())
    return RunStatus::failure("kernel module has no entry function");
  kernel.stage = stage;
  kernel.localSize[0] = propertyGlobal(*module, "ThreadGroupSize_X");
  kernel.localSize[1] = propertyGlobal(*module, "ThreadGroupSize_Y");
  kernel.localSize[2] = propertyGlobal(*module, "ThreadGroupSize_Z");
  kernel.outputPoints = propertyGlobal(*module, "HSOutputControlPointCount");
  readPixelInputs(*module, kernel);
  resolvePatchSize(*module, kernel);
  auto code = std::make_shared<CompiledKernel>();
  // Only pixel lanes form quads. The scan must come before defineDeclarations, after which the
  // functions it looks for are no longer declarations.
  if (stage == KernelStage::Pixel)
    readQuadMeetings(*module, *code);
  // Done before the definitions are built, so that a declaration whose calls all disappear needs
  // neither a row nor a body.
  replaceKnownCalls(*module, kernel);
  RunStatus defined = defineDeclarations(*module, code->barriers);
  if (!defined.ok)
    return defined;
  // A second check, now of the bodies BodyBuilder wrote and the values put in place of calls, so
  // that a mistake there becomes an error status instead of a crash in the code generator.
  if (llvm::verifyModule(*module, nullptr))
    return RunStatus::failure("kernel module with its definitions does not verify");
  RunStatus compiled = jitCompile(std::move(module), std::move(context), *code);
  if (!compiled.ok)
    return compiled;
  // Set last, so a Kernel receives only code that compiled fully and has its entry address.
  kernel.code = std::move(code);
  return RunStatus();
}

} // namespace qa::gpu
