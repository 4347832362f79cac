object DataModule1: TComponent
  object Conn1: TDruvClientCompConnectionZQ
    LoginPrompt = False
  end
  object Func1: TDruvClientCompFunctionZQ
    ObjName = 'Z_PELK_CHANGING'
    Connection = Conn1
  end
  object Params1: TDruvClientCompParametersZQ
    Func = Func1
    ParamKinds = [ipOut]
  end
end
