// The script engine's own message texts.  A text ending in ": " is followed
// by the offending name in single quotes; "%s" takes a name (Format).
#pragma once

namespace qd4 {

inline constexpr const char16_t* SLangNotFound = u"Language '%s' not found";
inline constexpr const char16_t* SInvalidLanguage = u"Invalid language definition";
inline constexpr const char16_t* SIdRedeclared = u"Identifier redeclared: ";
inline constexpr const char16_t* SUnknownType = u"Unknown type: ";
inline constexpr const char16_t* SIncompatibleTypes = u"Incompatible types";
inline constexpr const char16_t* SIdUndeclared = u"Undeclared identifier: ";
// Raised when creating from something that is not a class, when freeing a value that is neither an
// object nor a Variant, and at run time when a Variant names no live object.
inline constexpr const char16_t* SClassRequired = u"Class type required";
inline constexpr const char16_t* SIndexRequired = u"Index required";
// Raised for a name after a string value; only an index in brackets can follow one.
inline constexpr const char16_t* SStringError = u"Strings doesn't have properties or methods";
// Raised when an object is indexed and its class has no default property to take the index.
inline constexpr const char16_t* SClassError = u"Class %s does not have a default property";
// Also the answer to a member name after a plain value: with n an Integer, n.Foo ends here.
inline constexpr const char16_t* SArrayRequired = u"Array type required";
// Raised when an address form is not exactly the address mark followed by one element.
inline constexpr const char16_t* SVarRequired = u"Variable required";
// Parameters with defaults do not count here: only fewer arguments than the required ones raise
// it.
inline constexpr const char16_t* SNotEnoughParams = u"Not enough actual parameters";
inline constexpr const char16_t* STooManyParams = u"Too many actual parameters";
inline constexpr const char16_t* SLeftCantAssigned = u"Left side cannot be assigned to";
inline constexpr const char16_t* SForError = u"For loop variable must be numeric variable";
inline constexpr const char16_t* SEventError = u"Event handler must be a procedure";
inline constexpr const char16_t* SComponentNotFound = u"Component with name %s not found";
inline constexpr const char16_t* SComponentFieldAssign = u"Can not assign value to component field %s";

// Our own additions: texts for faults the engine reports instead of crashing.
inline constexpr const char16_t* SInvalidDeclaration = u"Invalid declaration text: ";
inline constexpr const char16_t* SNoBuilder = u"No program builder is installed";
inline constexpr const char16_t* SNotAnInstance = u"Object of class %s expected";
inline constexpr const char16_t* SAutomationUnsupported = u"Automation is not supported on this platform";
inline constexpr const char16_t* STooDeep = u"Program is nested too deeply";
inline constexpr const char16_t* SOutOfMemory = u"Out of memory";

}  // namespace qd4
