// The UIKit protocols that applications adopt, as protocol objects of the
// runtime. GCC's runtime cannot make a protocol at run time: compiled
// Objective-C is the only way to bring one into being.
@class UIWindow;

@protocol UIApplicationDelegate
@optional
@property (nonatomic, retain) UIWindow *window;
@end

// Referencing the protocol makes the compiler emit it and the runtime register
// it when the library loads.
void *UIKitStandInProtocols(void) { return @protocol(UIApplicationDelegate); }
